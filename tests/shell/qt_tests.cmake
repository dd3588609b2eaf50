# The Qt backend on real widgets, under Qt's offscreen platform so that no
# display is needed.
find_package(Qt6 REQUIRED COMPONENTS Test)
quimbly_add_test(toolkit_qt_tests
  SOURCES toolkit_qt_test.cpp
  LIBRARIES quimbly_toolkit_qt Qt6::Test
)
set_property(TEST toolkit_qt_tests APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
