# The Win32 toolkit's tests: the backend alone, the program's code in a real
# window driven like a user would, and the built executable.
add_library(quimbly_win32_gui_support STATIC ${CMAKE_CURRENT_LIST_DIR}/win32_gui.cpp)
target_include_directories(quimbly_win32_gui_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quimbly_win32_gui_support PUBLIC quimbly_shell ole32 uuid user32)

quimbly_add_test(toolkit_win32_tests
  SOURCES toolkit_win32_test.cpp
  LIBRARIES quimbly_toolkit_win32 quimbly_win32_gui_support
)

quimbly_add_test(main_window_win32_tests
  SOURCES main_window_win32_test.cpp
  LIBRARIES quimbly_toolkit_win32 quimbly_win32_gui_support
)

quimbly_add_test(quimbly_exe_tests
  SOURCES quimbly_exe_test.cpp
  LIBRARIES quimbly_win32_gui_support quimbly_shell version
)
target_compile_definitions(quimbly_exe_tests PRIVATE "QUIMBLY_EXE=\"$<TARGET_FILE:quimbly>\"")
add_dependencies(quimbly_exe_tests quimbly)

# They share one desktop: its foreground window, the keyboard and the mouse.
# Run side by side, one test's clicks and keys would land in another's windows.
set_tests_properties(toolkit_win32_tests main_window_win32_tests quimbly_exe_tests
  PROPERTIES RESOURCE_LOCK wine_desktop
)
