# The window tests run the program itself.
add_dependencies(test_program quorlin)
