# The command-line test runs the program itself.
add_dependencies(test_iges quorlin)
