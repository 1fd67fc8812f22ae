# The batch-run tests run the program itself.
quorlin_tests_run_program(test_acis)
