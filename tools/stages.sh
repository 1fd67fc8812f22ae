# Stage timing for test.sh and the scripts it runs (sourced). "stage NAME COMMAND..." runs the
# command and, when QUORLIN_STAGE_LOG names a file, adds a line with the stage's name and time to
# it; test.sh prints the file at the end.
stage() {
  local name=$1
  shift
  local t0=$SECONDS rc=0
  "$@" || rc=$?
  if [ -n "${QUORLIN_STAGE_LOG:-}" ]; then
    local note=""
    [ "$rc" = 0 ] || note="  (failed)"
    printf '%-34s %5d s%s\n' "$name" $((SECONDS - t0)) "$note" >>"$QUORLIN_STAGE_LOG"
  fi
  return "$rc"
}
