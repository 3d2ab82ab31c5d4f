#!/usr/bin/env bash
# vaktogui on an English system: the test of the language the system decides, run again with the
# test program (and so the GUI it starts) in an English Unix locale, from which Wine takes the
# process's UI language (0x0409). Arguments: the test program. Skipped (77) when the locale is
# missing and cannot be made.
set -uo pipefail
test_exe="$1"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! locale -a 2>/dev/null | grep -qix 'en_US.utf8'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo -n"
  $SUDO localedef -i en_US -f UTF-8 en_US.UTF-8 >/dev/null 2>&1 || true
  locale -a 2>/dev/null | grep -qix 'en_US.utf8' || { echo "no en_US.UTF-8 locale: skipped"; exit 77; }
fi
LC_ALL=en_US.UTF-8 VAKTOGUI_TEST_UI_LANGUAGE=0409 /usr/lib/wine/wine64 "$test_exe" \
  --gtest_filter='GuiWithFakeTool.WithoutAWordTheSystemsLanguageDecides' </dev/null
