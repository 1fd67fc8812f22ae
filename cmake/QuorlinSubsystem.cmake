# One static library per subsystem folder, from every .cpp directly in it.
# Headers are included by path from the source root: #include "foundation/KxrCOUNT.h".
set(QUORLIN_CORE_LIBS "")

function(quorlin_subsystem sub)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${sub}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_library(qr_${sub} STATIC ${srcs})
  target_include_directories(qr_${sub} PUBLIC ${CMAKE_SOURCE_DIR})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${sub}/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${sub}/deps.cmake)
  endif()
  set(QUORLIN_CORE_LIBS ${QUORLIN_CORE_LIBS} qr_${sub} PARENT_SCOPE)
endfunction()

# The subsystems call each other in both directions (entities draw and export
# themselves), so everything links as one rescanned group.
macro(quorlin_core_target)
  add_library(quorlin_core INTERFACE)
  target_include_directories(quorlin_core INTERFACE ${CMAKE_SOURCE_DIR})
  if(QUORLIN_CORE_LIBS)
    string(REPLACE ";" "," _qr_group "${QUORLIN_CORE_LIBS}")
    target_link_libraries(quorlin_core INTERFACE "$<LINK_GROUP:RESCAN,${_qr_group}>")
  endif()
endmacro()

# <sub>/tests/*.cpp form one GoogleTest program test_<sub>, labelled <sub>.
function(quorlin_subsystem_tests sub)
  if(NOT QUORLIN_TESTS)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${sub}/tests/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${sub} ${srcs})
  target_link_libraries(test_${sub} PRIVATE quorlin_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${sub} PRIVATE
    QUORLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUORLIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(EXISTS ${CMAKE_SOURCE_DIR}/${sub}/tests/deps.cmake)
    include(${CMAKE_SOURCE_DIR}/${sub}/tests/deps.cmake)
  endif()
  gtest_discover_tests(test_${sub}
    PROPERTIES LABELS ${sub}
    DISCOVERY_TIMEOUT 60)
endfunction()
