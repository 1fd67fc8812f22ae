# The command-line tests run the program itself.
add_dependencies(test_app quorlin)
