#!/usr/bin/env bash
# vaktogui on a display of 192 DPI: the layout test again, in a Wine prefix of its own whose
# LogPixels is 192 (the DPI is read when the prefix's server starts, so it cannot change under the
# other tests). Arguments: the test program and the prefix to use.
set -euo pipefail
test_exe="$1"; prefix="$2"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE64=/usr/lib/wine/wine64
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
fi
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$WINE64" reg add "$key" /v LogPixels /t REG_DWORD /d 192 /f </dev/null >/dev/null 2>&1
done
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
status=0
VAKTOGUI_TEST_DPI=192 "$WINE64" "$test_exe" --gtest_filter='GuiDpi.*' </dev/null || status=$?
wineserver -k </dev/null >/dev/null 2>&1 || true
exit "$status"
