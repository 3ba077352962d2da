# Warnings for our own targets; Qt's headers come in as system headers.
function(pv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Precompiled Qt headers shared by every target of the suite.
set(PV_PCH_PLATFORM <QtCore> <QtGui> <QtWidgets> <QtNetwork>)
set(PV_PCH_HEADERS ${PV_PCH_PLATFORM} <QtSql>)
