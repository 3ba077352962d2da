#!/usr/bin/env bash
# The include check catches an include against the direction, a widget header
# where none may be, the message boxes in an engine that shows none, a topic
# folder's header reached without its folder (or,
# where two layers have a folder of that name, without its layer), and passes
# a tree that keeps the rules.
set -euo pipefail
check="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,core/gateway,core/contacts,pravik/widgets,pravik/sending,pravik/shell,pravik/contacts,messenger/engine,award/engine}
echo '#pragma once' > "$tree/platform/gbk.h"
echo '#pragma once' > "$tree/platform/messagebox.h"
echo '#pragma once' > "$tree/core/gateway/gateway.h"
echo '#pragma once' > "$tree/pravik/widgets/panel.h"
echo '#pragma once' > "$tree/pravik/sending/compose.h"
echo '#pragma once' > "$tree/messenger/engine/records.h"
echo '#pragma once' > "$tree/messenger/chat.h"
echo '#pragma once' > "$tree/award/engine/draw.h"
echo '#pragma once' > "$tree/core/contacts/groups.h"
echo '#pragma once' > "$tree/pravik/contacts/book.h"
printf '#include "gateway/gateway.h"\n#include "gbk.h"\n' > "$tree/core/gateway/gateway.cpp"
printf '#include "widgets/panel.h"\n#include "gateway/gateway.h"\n#include <QDialog>\n' > "$tree/pravik/sending/compose.cpp"
printf '#include "sending/compose.h"\n#include "pravik/contacts/book.h"\n#include "core/contacts/groups.h"\n' > "$tree/pravik/shell/main.cpp"
printf '#include "messenger/engine/records.h"\n#include "gateway/gateway.h"\n' > "$tree/messenger/engine/records.cpp"
printf '#include "messenger/engine/records.h"\n#include "chat.h"\n#include "messagebox.h"\n#include <QWidget>\n' > "$tree/messenger/chat.cpp"
printf '#include "award/engine/draw.h"\n#include "messagebox.h"\n' > "$tree/award/engine/draw.cpp"
"$check" "$tree" >/dev/null || { echo "a tree that keeps the rules failed"; "$check" "$tree"; exit 1; }

fails() {
  if out=$("$check" "$tree"); then
    echo "not caught: $1"
    exit 1
  fi
  grep -q "$2" <<<"$out" || { echo "no line for: $1"; echo "$out"; exit 1; }
}
restore() { printf '#include "gateway/gateway.h"\n#include "gbk.h"\n' > "$tree/core/gateway/gateway.cpp"; }

printf '#include "widgets/panel.h"\n' >> "$tree/core/gateway/gateway.cpp"
fails "core including the main program's windows" "core/gateway/gateway.cpp:3: includes pravik/widgets/panel.h against the direction"
restore
printf '#include <QWidget>\n' >> "$tree/core/gateway/gateway.cpp"
fails "a widget header in core" "core/gateway/gateway.cpp:3: includes the widget header <QWidget>"
restore
printf '#include <QWidget>\n' >> "$tree/messenger/engine/records.cpp"
fails "a widget header in an engine" "messenger/engine/records.cpp:3: includes the widget header <QWidget>"
printf '#include "messenger/engine/records.h"\n' > "$tree/messenger/engine/records.cpp"
printf '#include "chat.h"\n' >> "$tree/messenger/engine/records.cpp"
fails "an engine including its windows" "messenger/engine/records.cpp:2: includes messenger/chat.h against the direction"
printf '#include "messenger/engine/records.h"\n#include "messagebox.h"\n' > "$tree/messenger/engine/records.cpp"
fails "message boxes in an engine that shows none" "messenger/engine/records.cpp:2: includes the message boxes (platform/messagebox.h): its window shows them"
printf '#include "messenger/engine/records.h"\n' > "$tree/messenger/engine/records.cpp"
printf '#include "messenger/engine/records.h"\n' > "$tree/award/engine/draw.cpp"
fails "a program reaching another program's engine" "award/engine/draw.cpp:1: includes messenger/engine/records.h against the direction"
printf '#include "award/engine/draw.h"\n' > "$tree/award/engine/draw.cpp"
printf '#include "gateway.h"\n' >> "$tree/core/gateway/gateway.cpp"
fails "a topic header without its folder" 'core/gateway/gateway.cpp:3: includes "gateway.h" where its folder is named: "gateway/gateway.h"'
restore
printf '#include "records.h"\n' >> "$tree/messenger/chat.cpp"
fails "a header by a name that finds nothing" '"records.h" is not found as written; the header is messenger/engine/records.h'
printf '#include "messenger/engine/records.h"\n#include "chat.h"\n#include <QWidget>\n' > "$tree/messenger/chat.cpp"
printf '#include "contacts/book.h"\n' >> "$tree/pravik/shell/main.cpp"
fails "a folder two layers have, without its layer" 'pravik/shell/main.cpp:4: includes "contacts/book.h" where its layer is named: "pravik/contacts/book.h"'
printf '#include "sending/compose.h"\n#include "pravik/contacts/book.h"\n#include "core/contacts/groups.h"\n' > "$tree/pravik/shell/main.cpp"
printf '#include "pravik/contacts/book.h"\n' >> "$tree/core/gateway/gateway.cpp"
fails "core including the main program's windows by their layer's name" "core/gateway/gateway.cpp:3: includes pravik/contacts/book.h against the direction"
restore
printf '#include "engine/records.h"\n' >> "$tree/messenger/chat.cpp"
fails "an engine header without its program" 'messenger/chat.cpp:4: includes "engine/records.h" where its layer is named: "messenger/engine/records.h"'
printf '#include "messenger/engine/records.h"\n#include "chat.h"\n#include <QWidget>\n' > "$tree/messenger/chat.cpp"
printf '#include "core/gateway/gateway.h"\n' >> "$tree/core/gateway/gateway.cpp"
fails "a folder one layer has, named with its layer" 'core/gateway/gateway.cpp:3: includes "core/gateway/gateway.h" where its folder is named: "gateway/gateway.h"'
restore
echo '#pragma once' > "$tree/pravik/shell/gateway.h"
fails "a header name in two folders" "pravik/shell/gateway.h: the header name is taken by core/gateway/gateway.h"
echo "include check self-test passed"
