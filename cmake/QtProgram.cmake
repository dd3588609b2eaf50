# The Qt 6 Widgets backend of the toolkit and the Linux program. The backend
# declares no signals or slots of its own, so it needs no moc.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

add_library(quimbly_toolkit_qt STATIC ${PROJECT_SOURCE_DIR}/src/shell/toolkit_qt.cpp)
target_link_libraries(quimbly_toolkit_qt PUBLIC quimbly_shell Qt6::Widgets)

add_executable(quimbly ${PROJECT_SOURCE_DIR}/src/shell/main_qt.cpp)
target_link_libraries(quimbly PRIVATE quimbly_toolkit_qt)
