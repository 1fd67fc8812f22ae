# The window (wxWidgets with OpenGL) is built only with QUORLIN_GUI; without it the program is the
# batch translator alone and says so when started without a batch command.
if(QUORLIN_GUI)
  find_package(wxWidgets REQUIRED COMPONENTS gl core base)
  find_package(OpenGL REQUIRED)
  file(GLOB _qr_window_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/program/window/*.cpp)
  target_sources(qr_program PRIVATE ${_qr_window_srcs})
  target_include_directories(qr_program SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(qr_program PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_definitions(qr_program PUBLIC QUORLIN_WINDOW=1)
  separate_arguments(_qr_wx_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
  target_compile_options(qr_program PRIVATE ${_qr_wx_flags})
  target_link_libraries(qr_program PRIVATE ${wxWidgets_LIBRARIES} OpenGL::GL)
endif()
# The program that makes the bundled sample part again (program/KxsamplePART.h), built on demand:
#   cmake --build build --target make_sample_plate && build/make_sample_plate
add_executable(make_sample_plate EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/program/sample/make_sample_plate.cpp)
target_link_libraries(make_sample_plate PRIVATE qr_program)
target_compile_definitions(make_sample_plate PRIVATE QUORLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
