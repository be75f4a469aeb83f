#!/usr/bin/env bash
# Registers QXInstaller with the desktop for the current user, so that opening
# a ".vextaraf" or ".twhl" file in a file manager installs it:
#   - the file types into $XDG_DATA_HOME/mime/packages/
#   - the desktop entry into $XDG_DATA_HOME/applications/, its Exec line
#     naming the given program by its absolute path
# then refreshes the MIME and desktop databases and makes QXInstaller the
# default for both types, each only where the tool is installed.
#
#   installer/install-desktop.sh [PATH/TO/QXInstaller]
#   installer/install-desktop.sh --uninstall
#
# Without a path: QXInstaller on PATH, else the release build's program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
desktop_name=qxinstaller.desktop
mime_name=qxinstaller-levelsets.xml
types=(application/x-vextara-round-set application/x-tidewhorl-level-set)

data=${XDG_DATA_HOME:-}
if [[ $data != /* ]]; then
  # Relative values are ignored, as if the variable were unset.
  if [[ -z ${HOME:-} ]]; then
    HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
  fi
  data=$HOME/.local/share
fi
apps=$data/applications
mime=$data/mime

refresh() {
  if command -v update-mime-database >/dev/null 2>&1; then
    update-mime-database "$mime" || echo "install-desktop: update-mime-database failed" >&2
  fi
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" || echo "install-desktop: update-desktop-database failed" >&2
  fi
}

if [[ ${1:-} == --uninstall ]]; then
  rm -f -- "$apps/$desktop_name" "$mime/packages/$mime_name"
  refresh
  echo "QXInstaller is no longer registered for level set files."
  exit 0
fi

program=${1:-}
if [[ -z $program ]]; then
  program=$(command -v QXInstaller || true)
  if [[ -z $program ]]; then
    program=$here/../build/release/installer/QXInstaller
  fi
fi
if [[ ! -f $program || ! -x $program ]]; then
  echo "install-desktop: no QXInstaller program at $program (build it, or give its path)" >&2
  exit 1
fi
program=$(readlink -f -- "$program")
if [[ $program == *$'\n'* ]]; then
  echo "install-desktop: the program's path has a line break; move it elsewhere" >&2
  exit 1
fi

# The Exec value quotes the path: inside the quotes \ " ` $ take a backslash,
# % is doubled, and then every backslash is doubled again, as the desktop
# entry's string values require.
quoted=$program
quoted=${quoted//\\/\\\\}
quoted=${quoted//\"/\\\"}
quoted=${quoted//\`/\\\`}
quoted=${quoted//\$/\\\$}
quoted=${quoted//%/%%}
quoted=${quoted//\\/\\\\}
# --window: a file manager started from a terminal passes that terminal on
# as standard input, where no one would see the questions.
exec_line="Exec=\"$quoted\" --window %F"

# New folders are private to the user.
(umask 077 && mkdir -p -- "$apps" "$mime/packages")

# Each file is written beside its place and then renamed over it.
tmp=$(mktemp "$apps/.$desktop_name.XXXXXX")
while IFS= read -r line || [[ -n $line ]]; do
  if [[ $line == Exec=* ]]; then
    printf '%s\n' "$exec_line"
  else
    printf '%s\n' "$line"
  fi
done < "$here/desktop/$desktop_name" > "$tmp"
chmod 0644 "$tmp"
mv -f -- "$tmp" "$apps/$desktop_name"

tmp=$(mktemp "$mime/packages/.$mime_name.XXXXXX")
cat -- "$here/desktop/$mime_name" > "$tmp"
chmod 0644 "$tmp"
mv -f -- "$tmp" "$mime/packages/$mime_name"

refresh
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$desktop_name" "${types[@]}" || echo "install-desktop: xdg-mime failed" >&2
fi

echo "QXInstaller ($program) now opens .vextaraf and .twhl files."
echo "  $apps/$desktop_name"
echo "  $mime/packages/$mime_name"
