# The benchmark's two corpora, shared by run.sh and threads.sh.  Source it
# after setting root, tools (the release build's bench tools), mib and files.

# Writes corpus $1 (synthetic or source) into $DATA.
make_corpus() {
  mkdir -p "$DATA"
  case $1 in
    synthetic) "$tools/kovlat_corpus" "$DATA" "$mib" "$files" ;;
    source) bash "$root/bench/source_corpus.sh" "$tools/kovlat_pick_strings" "$DATA" "$mib" "$files" ;;
  esac
  sync  # no write-back of the new corpus while the runs are timed
}
