// The shared library is the export layer linked in whole; see corvane_chat_ffi.map for what it shows.
