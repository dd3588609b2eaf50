# The Qt backend on real widgets, under Qt's offscreen platform so that no
# display is needed.
find_package(Qt6 REQUIRED COMPONENTS Test)
quimbly_add_test(toolkit_qt_tests
  SOURCES toolkit_qt_test.cpp
  LIBRARIES quimbly_toolkit_qt Qt6::Test
)
set_property(TEST toolkit_qt_tests APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The window as the X server holds it; needs the display scripts/test provides.
find_package(X11 REQUIRED)
quimbly_add_test(window_frame_qt_tests
  SOURCES window_frame_qt_test.cpp
  LIBRARIES quimbly_toolkit_qt X11::X11
)
target_compile_definitions(window_frame_qt_tests PRIVATE "QUIMBLY_RESOURCES=\"${PROJECT_SOURCE_DIR}/resources\"")
set_property(TEST window_frame_qt_tests APPEND PROPERTY ENVIRONMENT
  "QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/xcb_leaks.supp"
)
