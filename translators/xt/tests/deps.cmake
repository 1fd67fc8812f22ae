# The command-line test runs the program itself.
quorlin_tests_run_program(test_xt)
