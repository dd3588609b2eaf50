# The Win32 backend of the window toolkit and the Windows program built on it.
enable_language(RC)

add_library(quimbly_toolkit_win32 STATIC ${PROJECT_SOURCE_DIR}/src/shell/toolkit_win32.cpp)
target_include_directories(quimbly_toolkit_win32
  PUBLIC ${PROJECT_SOURCE_DIR}/src
  PRIVATE ${PROJECT_SOURCE_DIR}/resources
)
target_link_libraries(quimbly_toolkit_win32 PUBLIC quimbly_shell ole32 comctl32 shell32 uuid user32 gdi32)

set(quimbly_resources ${PROJECT_SOURCE_DIR}/resources)
add_executable(quimbly WIN32 ${PROJECT_SOURCE_DIR}/src/shell/main_win32.cpp ${quimbly_resources}/quimbly.rc)
# windres doesn't report the files the script pulls in.
set_source_files_properties(${quimbly_resources}/quimbly.rc PROPERTIES
  OBJECT_DEPENDS "${quimbly_resources}/quimbly.ico;${quimbly_resources}/quimbly.manifest;${quimbly_resources}/quimbly_resources.h"
)
target_link_libraries(quimbly PRIVATE quimbly_toolkit_win32)
# wWinMain: the wide-character entry point. Large-address-aware: a whole file and
# its decoded text may need more than 2 GiB of address space.
target_link_options(quimbly PRIVATE -municode -Wl,--large-address-aware)
