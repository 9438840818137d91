#!/bin/sh
# Runs a program in a desktop session of its own; call it inside dbus-run-session:
#   dbus-run-session -- tests/tools/app-session.sh PROGRAM ARGS...
# It starts an unlocked keyring (gnome-keyring-daemon, Secret Service only) on that session bus,
# so the program's keychain reads and writes work without a prompt, then becomes the program.
# The keyring daemon ends with the session bus; the keyring itself lives in $XDG_DATA_HOME/keyrings,
# so a program started again with the same folders finds its items. HOME and the XDG folders must be
# the program's own.
set -eu
printf '%s' "${QM_KEYRING_PASSWORD:-quillimarch}" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
