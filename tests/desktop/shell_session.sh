#!/bin/sh
# Runs a command in a private desktop: Xvfb (1280x800) with matchbox-window-manager and a private
# D-Bus session on which a StatusNotifier watcher and a notification service stand-in record what
# they receive into $ORVALE_STANDIN_DIR (tray.log, notifications.log).
#   shell_session.sh CMD...
set -eu
if [ -z "${ORVALE_SESSION_INNER:-}" ]; then
  ORVALE_SESSION_INNER=1 exec dbus-run-session -- /bin/sh "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
: "${ORVALE_STANDIN_DIR:?}"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display and tells us its number.
exec 3>"$ORVALE_STANDIN_DIR/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp +extension SHAPE >"$ORVALE_STANDIN_DIR/xvfb.log" 2>&1 &
pids="$pids $!"
exec 3>&-
i=0
while [ ! -s "$ORVALE_STANDIN_DIR/display" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=":$(cat "$ORVALE_STANDIN_DIR/display")"
export DISPLAY

matchbox-window-manager -use_titlebar no >"$ORVALE_STANDIN_DIR/wm.log" 2>&1 &
pids="$pids $!"
/usr/bin/python3 "$here/standins/sni_watcher.py" "$ORVALE_STANDIN_DIR/tray.log" &
pids="$pids $!"
/usr/bin/python3 "$here/standins/notification_daemon.py" "$ORVALE_STANDIN_DIR/notifications.log" &
pids="$pids $!"
timeout 10 gdbus wait --session org.kde.StatusNotifierWatcher
timeout 10 gdbus wait --session org.freedesktop.Notifications

"$@"
