# The corpus round trips run the program itself.
add_dependencies(test_formats quorlin)
