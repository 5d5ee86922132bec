# Sourced by the test scripts: the heading of each stage, with how far into the script's run
# it starts, so that a slow stage shows in the log.
step() { printf '\n== %s  [%d s]\n' "$*" "$SECONDS"; }
