# libFuzzer targets for the readers (clang only):
#   cmake -S . -B build-asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORLIN_FUZZ=ON
# Every <sub>/fuzz/*.cpp becomes the program fuzz_<name>, built with the fuzzer,
# ASan and UBSan and linked to its folder's library; every library is then
# instrumented too (fuzzer-no-link). Seeds live in <sub>/fuzz/seeds/<name>/:
#   ./build-asan/fuzz_stl_reader -max_total_time=300 translators/stl/fuzz/seeds/stl_reader
# The tree is a sanitized one: its test programs are built with the same sanitizers and labelled
# <folder>-asan, so that one tree serves the fuzz targets and the sanitized tests.
option(QUORLIN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(QUORLIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORLIN_FUZZ=ON needs clang: -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # Instrument everything built from here on; any undefined behaviour ends the
  # run so that the fuzzer records it as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)

endif()

# The fuzz programs, once the layer libraries exist.
function(quorlin_fuzz_targets)
  if(NOT QUORLIN_FUZZ)
    return()
  endif()
  foreach(folder IN LISTS QUORLIN_LAYERS)
    quorlin_target_of(${folder} lib)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/fuzz/*.cpp)
    foreach(src IN LISTS srcs)
      get_filename_component(n ${src} NAME_WE)
      add_executable(fuzz_${n} ${src})
      target_compile_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
      target_link_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(fuzz_${n} PRIVATE ${lib})
    endforeach()
  endforeach()
endfunction()
