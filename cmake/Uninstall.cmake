# Takes a source install away (the uninstall target): the files its
# install_manifest.txt lists, then the folders it noted it made, each after
# those inside it, where nothing else has been put in them since.
#   cmake -Dmanifest=.../install_manifest.txt -Dmade=.../install_folders.txt -P Uninstall.cmake
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "no ${manifest}: nothing was installed from this build")
endif()
file(STRINGS "${manifest}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
if(EXISTS "${made}")
  file(STRINGS "${made}" folders)
  list(REMOVE_DUPLICATES folders)
  list(SORT folders ORDER DESCENDING)  # the folders inside one before it
  foreach(folder IN LISTS folders)
    # rmdir leaves a folder that is not empty
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE left ERROR_QUIET)
    if(left EQUAL 0)
      message(STATUS "Removing: ${folder}/")
    endif()
  endforeach()
  file(REMOVE "${made}")
endif()
