#!/bin/sh
# Runs a command against a private D-Bus session, so tests never touch the user's keyring.
#   keychain_session.sh keyring CMD...  gnome-keyring's Secret Service, unlocked with an empty password
#   keychain_session.sh none CMD...     a session bus on which no Secret Service runs or can be started
#   keychain_session.sh nobus CMD...    no session bus at all
# Keyring files go to $XDG_DATA_HOME/keyrings; point it at a temporary folder.
set -eu
mode=$1
shift
case "$mode" in
  keyring)
    exec dbus-run-session -- sh -c \
      'echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
    ;;
  none)
    # The session configuration without service folders: nothing is activated on demand.
    config="$HOME/session-bus.conf"
    cat >"$config" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    exec dbus-run-session --config-file="$config" -- "$@"
    ;;
  nobus)
    exec env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$HOME/no-such-bus" "$@"
    ;;
  *)
    echo "usage: $0 keyring|none|nobus CMD..." >&2
    exit 2
    ;;
esac
