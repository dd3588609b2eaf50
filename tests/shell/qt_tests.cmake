# The Qt backend on real widgets, under Qt's offscreen platform so that no
# display is needed.
find_package(Qt6 REQUIRED COMPONENTS Test)
quimbly_add_test(toolkit_qt_tests
  SOURCES toolkit_qt_test.cpp
  LIBRARIES quimbly_toolkit_qt Qt6::Test
)
set_tests_properties(toolkit_qt_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
