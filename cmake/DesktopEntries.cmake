# Runs at install time: writes each desktop entry of PV_DESKTOP_ENTRIES with
# the program folder and the icons of the install's prefix (DESTDIR is not
# part of what the entries name).
set(folder "${CMAKE_INSTALL_PREFIX}/${PV_INSTALL_FOLDER}")
set(icons "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/256x256/apps")
# Inside a quoted Exec argument \ " ` $ are escaped with a backslash, and a
# backslash of the entry's text is written twice.
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${folder}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
foreach(entry ${PV_DESKTOP_ENTRIES})
  get_filename_component(name "${entry}" NAME_WE)
  file(READ "${entry}" text)
  string(REPLACE "@FOLDER@" "${quoted}" text "${text}")
  string(REPLACE "@ICONS@" "${icons}" text "${text}")
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${name}.desktop")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${text}")
endforeach()
