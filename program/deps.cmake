# The window (wxWidgets with OpenGL) is built only with QUORLIN_GUI; without it the program is the
# batch translator alone and says so when started without a batch command.
# The window is a program of its own beside the batch translator (quorlin-window, from the same
# main with the window installed): quorlin loads no toolkit library, and starts the window by
# executing it when the command line asks for no batch run.
if(QUORLIN_GUI)
  find_package(wxWidgets REQUIRED COMPONENTS gl core base)
  find_package(OpenGL REQUIRED)
  file(GLOB _qr_window_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/program/window/*.cpp)
  add_library(qr_window STATIC ${_qr_window_srcs})
  quorlin_production(qr_window)
  target_link_libraries(qr_window PUBLIC qr_program ${wxWidgets_LIBRARIES} OpenGL::GL)
  target_include_directories(qr_window SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(qr_window PRIVATE ${wxWidgets_DEFINITIONS})
  separate_arguments(_qr_wx_flags UNIX_COMMAND "${wxWidgets_CXX_FLAGS}")
  target_compile_options(qr_window PRIVATE ${_qr_wx_flags})
  quorlin_unity(qr_window)
  # The window is built: quorlin starts it, and the window tests run.
  target_compile_definitions(qr_program PUBLIC QUORLIN_WINDOW=1)
  add_executable(quorlin_window ${CMAKE_SOURCE_DIR}/program/quorlin.cpp)
  set_target_properties(quorlin_window PROPERTIES OUTPUT_NAME quorlin-window)
  quorlin_production(quorlin_window)
  target_link_libraries(quorlin_window PRIVATE qr_window)
  target_compile_definitions(quorlin_window PRIVATE QUORLIN_WINDOW_MAIN=1)
endif()
# The program that makes the bundled sample part again (program/KxsamplePART.h), built on demand:
#   cmake --build build --target make_sample_plate && build/make_sample_plate
add_executable(make_sample_plate EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/program/sample/make_sample_plate.cpp)
target_link_libraries(make_sample_plate PRIVATE qr_program)
quorlin_production(make_sample_plate)
target_compile_definitions(make_sample_plate PRIVATE QUORLIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
