# The benchmark's corpora, shared by run.sh and threads.sh.  Source it
# after setting root, tools (the release build's bench tools), mib and files.
# synthetic and source take $mib MiB in $files files; many is the headers
# of this machine file by file, KOVLAT_BENCH_MANY_COPIES times (4 unless
# set: some 30,000 small files), whatever $mib and $files say.

# Writes corpus $1 (synthetic, source or many) into $DATA.
make_corpus() {
  mkdir -p "$DATA"
  case $1 in
    synthetic) "$tools/kovlat_corpus" "$DATA" "$mib" "$files" ;;
    source) bash "$root/bench/source_corpus.sh" "$tools/kovlat_pick_strings" "$DATA" "$mib" "$files" ;;
    many) sh "$root/bench/many_files.sh" "$DATA" "${KOVLAT_BENCH_MANY_COPIES:-4}" "$tools/kovlat_pick_strings" ;;
  esac
  sync  # no write-back of the new corpus while the runs are timed
}
