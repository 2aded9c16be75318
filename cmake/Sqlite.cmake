# Static SQLite with FTS5 from the pinned amalgamation (cached outside the build tree).
if(NOT LIRN_SQLITE_DIR)
  execute_process(
    COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/fetch-sqlite.sh"
    OUTPUT_VARIABLE LIRN_SQLITE_DIR
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _sqlite_rc)
  if(NOT _sqlite_rc EQUAL 0)
    message(FATAL_ERROR "could not fetch the SQLite amalgamation")
  endif()
  set(LIRN_SQLITE_DIR "${LIRN_SQLITE_DIR}" CACHE PATH "SQLite amalgamation directory")
endif()

add_library(lirn_sqlite STATIC "${LIRN_SQLITE_DIR}/sqlite3.c")
target_include_directories(lirn_sqlite SYSTEM PUBLIC "${LIRN_SQLITE_DIR}")
target_compile_definitions(lirn_sqlite PRIVATE
  SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=2 SQLITE_DQS=0
  SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_OMIT_LOAD_EXTENSION
  # No global allocation counters: they take one mutex on every allocation
  # of every connection, which serialises the threads of a parallel build.
  SQLITE_DEFAULT_MEMSTATUS=0
  # The dbstat table: the index bench reports where the index's bytes go.
  SQLITE_ENABLE_DBSTAT_VTAB)
target_compile_options(lirn_sqlite PRIVATE -w -O2)
set_target_properties(lirn_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(lirn_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
