#!/usr/bin/env bash
# The include check catches an include against the direction and a widget
# header in core, and passes a tree that keeps the direction.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,core,widgets,sending,contacts,shell}
echo '#pragma once' > "$tree/platform/gbk.h"
echo '#pragma once' > "$tree/core/engine.h"
echo '#pragma once' > "$tree/widgets/panel.h"
echo '#pragma once' > "$tree/contacts/book.h"
printf '#include "engine.h"\n#include "gbk.h"\n' > "$tree/core/engine.cpp"
printf '#include "panel.h"\n#include "engine.h"\n#include <QDialog>\n' > "$tree/sending/compose.cpp"
printf '#include "book.h"\n#include "compose.h"\n' > "$tree/shell/main.cpp"
"$check" "$tree" >/dev/null || { echo "a tree that keeps the direction failed"; exit 1; }

fails() {
  if out=$("$check" "$tree"); then
    echo "not caught: $1"
    exit 1
  fi
  grep -q "$2" <<<"$out" || { echo "no line for: $1"; echo "$out"; exit 1; }
}
printf '#include "panel.h"\n' >> "$tree/core/engine.cpp"
fails "core including widgets" "core/engine.cpp:3: includes widgets/panel.h against the direction"
printf '#include "engine.h"\n' > "$tree/core/engine.cpp"
printf '#include <QWidget>\n' >> "$tree/core/engine.cpp"
fails "a widget header in core" "core/engine.cpp:2: includes the widget header <QWidget>"
printf '#include "engine.h"\n' > "$tree/core/engine.cpp"
printf '#include "book.h"\n' >> "$tree/sending/compose.cpp"
fails "sending including contacts" "sending/compose.cpp:4: includes contacts/book.h against the direction"
echo "include check self-test passed"
