# The round trips through the program run it.
quorlin_tests_run_program(test_vda)
