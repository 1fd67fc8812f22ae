# The schema data file "pelmar" is made from data/pelmar.txt at build time by a small program of
# this folder and lands in the program folder; the library's users (the program, tests, benchmarks,
# fuzz targets) wait for it.
add_executable(xt_pelmar_gen ${CMAKE_SOURCE_DIR}/translators/xt/gen/KxpelmarGEN.cpp ${CMAKE_SOURCE_DIR}/translators/xt/KxpsSOURCE.cpp)
target_include_directories(xt_pelmar_gen PRIVATE ${CMAKE_BINARY_DIR}/layers/qr_xt
                                                 ${CMAKE_BINARY_DIR}/layers/qr_foundation)
quorlin_production(xt_pelmar_gen)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pelmar
                   COMMAND xt_pelmar_gen ${CMAKE_SOURCE_DIR}/data/pelmar.txt ${CMAKE_BINARY_DIR}/pelmar
                   DEPENDS xt_pelmar_gen ${CMAKE_SOURCE_DIR}/data/pelmar.txt
                   COMMENT "Writing the schema data file pelmar")
add_custom_target(xt_pelmar ALL DEPENDS ${CMAKE_BINARY_DIR}/pelmar)
add_dependencies(qr_xt xt_pelmar)
