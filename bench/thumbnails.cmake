# Thumbnails of 4000x3000 JPEGs (with and without embedded previews) at widths 300 and 600 on all
# cores, against vipsthumbnail over the same files; and 200 single-photo reads through the
# persistent ExifTool against one-shot runs.
suite_add_benchmark(bench_thumbnails
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnails_bench.cpp
  LIBS suite_thumbnails suite_exiftool testing_kit)
