#pragma once
// Where the suite's top-level windows land: on the screen they open on, whole.
//
// InstallWindowPlacement (done by PrepareSuiteProgram for every program) puts
// an application-wide filter in place. Each top-level window, as it is shown,
// is fitted to the available area of the screen it opens on (the screen under
// the middle of its frame, else the nearest one): a window larger than that
// area shrinks to it (never below its own minimum size), and one that lies
// partly outside moves in, so that its whole frame, title bar and close
// button included, lies inside. The available area is the one the window
// manager tells at that moment (windowmanager.h), also when a panel came
// after the program started. A size or place restored from settings saved
// on a larger screen is fitted the same way. The frame is the one the window
// manager draws round the window; before the program knows any, the first
// window shown asks the window manager for it (a short wait), and takes it
// as none when no answer comes. A window is put where its frame is to lie
// whether the window manager takes the place given for that of its frame or
// of its inside; once the new window is framed it is checked again and moved
// in once more if its frame still reaches outside; so is a shown window that
// grows by itself (its layout asking for room once its controls show) past
// the area, and every shown window when the area shrinks (a panel came or
// grew) so that it now reaches outside. A dialog,
// which Qt places over its owner as it shows, is moved in as soon as it
// reaches outside, before the window manager puts it where Qt said. The
// fitting never undoes a maximised, full-screen or minimised state (nor the
// one a window asked for as it is shown): a window shown maximised or full
// screen keeps that state and gets a normal size that fits, and is fitted
// again with the frame the window manager draws once it is restored. Menus,
// tool tips and windows that place themselves past the edges on purpose
// (KeepOwnPlace: sliding pop-ups, a window docked at a screen edge) are left
// as they are. Moving a shown window otherwise is left to the user and the
// window manager.
//
// The filter also keeps a shown window as it was when Qt re-creates its
// native window (as it does when the first web page or other GL content is
// put into a shown window): the new native window is maximised again when
// the old one was, and the windows it owns (its dialogs) stay above it.
//
// A dialog shows no size grip: Qt draws it in the dialog's corner over
// whatever lies there (a file dialog's last button, cut under a skin that
// fills the grip's square); the window manager's frame resizes the dialog.
//
// A window shown again after it was hidden (into the tray, say) comes back
// where it was, not wherever the window manager puts a new window.
//
// A window that is not a dialog but belongs over the window it was opened
// from (OpenOver) is centred on that window as it first shows, as Qt
// places a dialog over its owner, and then fitted to the screen, wholly
// inside from the moment the window manager shows it. A window
// that opens in the middle of the desktop (a program's main window that has
// no place of its own, a progress window, the About box) is put there by
// CentreOnScreen.
//
// ShowRestored brings a window back from the tray or from minimised in the
// state it had (maximised or not), at the place it had.
//
// Main thread only.
#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

// The frame rectangle moved (and, where it is larger, shrunk to the area)
// so that it lies inside area.
QRect FitFrameToArea(const QRect &frame, const QRect &area);

// The screen a frame rectangle opens on: the one under its middle, else the
// nearest; nullptr without screens.
QScreen *ScreenForFrame(const QRect &frame);

// The frame the window manager puts around window: its own once the window
// manager told it (or drew it), else that of the program's other windows
// (none yet: no frame); no frame for a frameless window.
QMargins ExpectedFrameMargins(const QWidget *window);

// Fits a top-level window to the available area of its screen now (what the
// filter does as a window is shown).
void FitToScreen(QWidget *window);

// A window that places itself, also past the screen's edges: the filter
// leaves it alone.
void KeepOwnPlace(QWidget *window, bool keep = true);

// The window opens over owner (centred on it) when it first shows, unless
// it was placed before; owner may go before it does.
void OpenOver(QWidget *window, QWidget *owner);

// Centres a top-level window's frame on the available area of its screen
// (the screen of the window it belongs to, when it has one) now. A window
// not sized yet takes the size its layout asks for first. Qt and the window
// manager then leave it where it is put. Put there before any window of the
// program was framed (its frame unknown), it is centred again with its
// frame once the window manager has framed it, unless it moved meanwhile.
void CentreOnScreen(QWidget *window);

// Shows a hidden or minimised window again as it was: maximised when it was
// maximised, at its place otherwise.
void ShowRestored(QWidget *window);

// Installs the application-wide filter (once; later calls do nothing).
void InstallWindowPlacement();
