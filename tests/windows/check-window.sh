#!/bin/bash
# Starts varnel.exe under Wine, waits for its window, optionally saves a
# picture of it (to $VARNEL_SCREENSHOT), then quits it with Alt+F4 and
# checks that the program ended with status 0.
set -euo pipefail
exe=$1

wine "$exe" &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT
window=""
for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --class 'varnel' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window appeared" >&2; exit 1; }
read -r width height < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/WIDTH|HEIGHT/ { printf "%s ", $2 } END { print "" }')
echo "window $window: ${width}x${height}"
[ "$width" -ge 300 ] && [ "$height" -ge 150 ] || { echo "FAIL: the window is too small" >&2; exit 1; }

sleep 1
if [ -n "${VARNEL_SCREENSHOT:-}" ]; then
    import -window "$window" "$VARNEL_SCREENSHOT"
fi
xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key alt+F4
for _ in $(seq 1 200); do
    if ! kill -0 $program 2>/dev/null; then
        wait $program
        status=$?
        trap - EXIT
        [ $status -eq 0 ] || { echo "FAIL: exit status $status" >&2; exit 1; }
        echo "quit with Alt+F4, exit status 0"
        exit 0
    fi
    sleep 0.1
done
echo "FAIL: still running after Alt+F4" >&2
exit 1
