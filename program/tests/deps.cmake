# The window tests run the program itself, one at a time: they share the X display, its
# screenshots and the synthetic mouse.
quorlin_tests_run_program(test_program)
# They take the longest one after another, so a run starts them first (COST) while the other
# tests share the remaining jobs.
set(QUORLIN_TEST_PROPERTIES RESOURCE_LOCK x_display COST 1000)
# The corpus runs through every format read and write files in the test's own process and touch
# no display: they share the jobs with the other folders' tests.
set(QUORLIN_TESTS_APART "Corpus/EveryFormatWrite.*:EveryFormatWriteRefused.*")
