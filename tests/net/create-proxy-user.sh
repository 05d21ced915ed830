#!/bin/sh
# Creates (or resets) the test-only system user for the username/password proxy.
# Usage: create-proxy-user.sh USER, with the password on standard input. Needs root.
# The password is passed to chpasswd through a pipe only: never on a command line or in a log.
set -eu
user=$1
[ "$(id -u)" -eq 0 ] || { echo "create-proxy-user.sh: needs root" >&2; exit 1; }
IFS= read -r password
# Test processes may run side by side: one at a time edits the account files.
exec 9>/tmp/vyrel-proxy-user.lock
flock 9
if ! id -u "$user" >/dev/null 2>&1; then
    useradd --no-create-home --shell /usr/sbin/nologin "$user"
fi
printf '%s:%s\n' "$user" "$password" | chpasswd
