# The corpus round trips run the program itself.
quorlin_tests_run_program(test_formats)
