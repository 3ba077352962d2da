# Warnings for our own targets; Qt's headers come in as system headers.
function(pv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Precompiled Qt headers shared by every target of the suite.
set(PV_PCH_PLATFORM <QtCore> <QtGui> <QtWidgets> <QtNetwork>)
set(PV_PCH_HEADERS ${PV_PCH_PLATFORM} <QtSql>)

# Precompiled headers cannot be shared through ccache between build folders: off unless asked for.
option(PV_USE_PCH "Use precompiled Qt headers" OFF)
