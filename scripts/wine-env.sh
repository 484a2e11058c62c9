# Sourced: the environment every Wine run of the project uses.
# Usage: source wine-env.sh PREFIX
export WINEPREFIX=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Wine links Downloads and Desktop to $HOME: keep them out of the real one.
export HOME=$WINEPREFIX-home
ZV_WINE=/usr/lib/wine/wine64
[ -x "$ZV_WINE" ] || ZV_WINE=$(command -v wine64 || command -v wine)
export ZV_WINE
