# Installs the build into a fresh prefix and checks that the executable and its Linux resources
# land where desktops look for them, and that software centres would take the metainfo.
# -DBUILD_DIR=... -DPREFIX=... -DAPPSTREAMCLI=path of appstreamcli [-DICON=path of icons/icon.png]
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(expected bin/corvanel share/applications/app.corvanel.desktop.desktop
             share/metainfo/app.corvanel.desktop.metainfo.xml)
if(ICON AND EXISTS ${ICON})
  list(APPEND expected share/icons/hicolor/256x256/apps/app.corvanel.desktop.png)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/app.corvanel.desktop.desktop entry)
if(NOT entry MATCHES "\nExec=corvanel\n" OR NOT entry MATCHES "\nIcon=app.corvanel.desktop\n")
  message(FATAL_ERROR "the desktop entry does not start corvanel with its icon")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${PREFIX}/share/metainfo/app.corvanel.desktop.metainfo.xml
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the metainfo does not validate:\n${said}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed: ${expected}")
