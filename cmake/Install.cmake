# cmake --install build --prefix DIR lays out a working suite:
#   DIR/lib/pravik/               the program folder: the four programs, the
#                                 suite's libraries and the data files, skins
#                                 and sounds the build lays into build/bin
#   DIR/share/applications/       desktop entries for pravik, client, award
#                                 and Update (resources/desktop)
#   DIR/share/icons/hicolor/      their icons (resources/icons)
# The programs find their libraries beside themselves and write into their
# folder (database, logs, settings), so the folder must be its user's own.
set(PV_INSTALL_FOLDER "lib/pravik" CACHE STRING "The program folder below the install prefix")

install(TARGETS pravik client award Update voxlane
  RUNTIME DESTINATION ${PV_INSTALL_FOLDER}
  LIBRARY DESTINATION ${PV_INSTALL_FOLDER})
if(PV_SHARED_LIBS)
  install(TARGETS pvplatform pvcore pvpravik pvmessengerengine pvmessenger pvawardengine pvaward pvupdateengine pvupdate
    LIBRARY DESTINATION ${PV_INSTALL_FOLDER})
endif()

# The program folder's data: everything the build lays into build/bin beside
# the programs (pv_program_data), from where the build put it.
get_property(program_data GLOBAL PROPERTY PV_PROGRAM_DATA)
foreach(rel ${program_data})
  get_filename_component(sub "${rel}" DIRECTORY)
  install(FILES ${PROGRAM_DIR}/${rel} DESTINATION ${PV_INSTALL_FOLDER}/${sub})
endforeach()

# Icons, and the desktop entries that start the programs from the prefix the
# install was given.
file(GLOB desktop_entries ${CMAKE_SOURCE_DIR}/resources/desktop/*.desktop.in)
foreach(entry ${desktop_entries})
  get_filename_component(name ${entry} NAME_WE)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${name}.png DESTINATION share/icons/hicolor/256x256/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${name}-32.png DESTINATION share/icons/hicolor/32x32/apps
    RENAME ${name}.png)
endforeach()
install(CODE "
  set(PV_DESKTOP_ENTRIES \"${desktop_entries}\")
  set(PV_INSTALL_FOLDER \"${PV_INSTALL_FOLDER}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/DesktopEntries.cmake\")")
