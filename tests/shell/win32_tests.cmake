# The Win32 toolkit's tests: the backend alone, the program's code in a real
# window driven like a user would, and the built executable.
add_library(quimbly_win32_gui_support STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_gui.cpp)
target_include_directories(quimbly_win32_gui_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quimbly_win32_gui_support PUBLIC quimbly_shell ole32 uuid user32)

# Each on desktops of its own, in as many parts as keeps the longest short.
quimbly_add_test(toolkit_win32_tests OWN_DESKTOPS 6
  SOURCES toolkit_win32_test.cpp
  LIBRARIES quimbly_toolkit_win32 quimbly_win32_gui_support
)

quimbly_add_test(main_window_win32_tests OWN_DESKTOPS 4
  SOURCES main_window_win32_test.cpp
  LIBRARIES quimbly_toolkit_win32 quimbly_win32_gui_support
)

quimbly_add_test(quimbly_exe_tests OWN_DESKTOPS 1
  SOURCES quimbly_exe_test.cpp
  LIBRARIES quimbly_win32_gui_support quimbly_shell version
)
target_compile_definitions(quimbly_exe_tests PRIVATE "QUIMBLY_EXE=\"$<TARGET_FILE:quimbly>\"")
add_dependencies(quimbly_exe_tests quimbly)
