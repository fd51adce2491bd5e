# Build settings of the makernote record scrambling: the 3A library's key and the two tables.
# Writer and reader must be built with the same values; change them only together with every
# tool that reads the makernotes.

set(QV_MKN_KEY "Qv3A-mkn-key-v01" CACHE STRING "Makernote scrambling key: 16 printable characters")

set(qv_mkn_default_permutation
  "13 208 187 47 128 251 226 89 184 12 50 41 195 197 222 17
  4 158 66 59 82 170 167 205 107 96 137 53 111 140 190 223
  191 178 115 100 240 211 98 237 34 32 217 233 194 118 77 43
  133 183 132 246 204 236 212 8 57 234 141 156 58 207 136 31
  152 67 162 202 73 113 103 54 139 1 161 81 91 119 221 131
  228 173 168 144 63 39 227 147 181 108 26 218 49 220 149 169
  16 122 69 235 109 164 151 196 55 193 172 130 101 138 29 20
  199 42 160 62 189 79 186 163 198 239 123 165 7 179 97 106
  104 255 201 225 229 124 86 214 2 56 24 28 25 15 71 102
  159 22 231 126 105 23 85 61 11 83 142 27 120 177 210 33
  125 206 135 146 180 76 48 175 248 110 95 93 65 5 38 216
  35 9 166 60 145 112 18 88 94 121 232 80 157 64 45 249
  68 192 3 37 176 87 72 30 6 116 200 74 213 51 174 247
  134 252 92 185 21 19 219 148 46 40 244 114 75 182 243 188
  36 154 44 127 209 254 241 117 99 238 155 224 253 150 52 250
  129 90 171 215 203 242 153 10 70 245 78 0 14 143 84 230")
string(REGEX REPLACE "[ \t\r\n]+" " " qv_mkn_default_permutation "${qv_mkn_default_permutation}")
set(QV_MKN_PERMUTATION "${qv_mkn_default_permutation}"
  CACHE STRING "Makernote tag hash table: a permutation of 0..255, 256 values separated by blanks")

set(qv_mkn_default_keystream
  "157 141 80 41 173 123 45 249 113 237 224 79 211 199 137 175
  130 83 76 198 201 4 238 179 196 15 161 232 255 120 195 19
  54 49 234 219 45 41 236 128 56 35 121 20 108 197 188 131
  111 164 92 90 140 179 126 164 151 10 161 217 86 107 193 141
  174 31 183 120 37 47 151 66 51 74 22 94 218 253 133 19
  55 251 210 153 248 129 47 182 231 44 191 93 138 49 6 108
  33 104 213 46 66 73 219 157 9 244 111 246 155 19 81 139
  86 235 63 192 239 83 62 184 1 178 159 254 147 127 67 94
  213 255 142 132 108 143 87 107 28 63 15 252 142 117 187 227
  162 200 65 38 62 98 42 19 36 133 200 161 13 177 11 122
  19 119 129 208 124 191 29 101 188 165 116 235 238 48 172 168
  13 253 92 114 54 176 122 145 98 235 249 80 169 122 151 97
  167 191 215 40 35 21 59 204 11 131 120 217 81 208 40 112
  224 215 246 162 161 2 130 89 121 39 165 37 52 197 161 153
  192 241 219 86 221 165 159 241 96 49 134 197 117 154 109 106
  249 115 115 179 95 245 8 33 109 42 135 21 54 54 134 67")
string(REGEX REPLACE "[ \t\r\n]+" " " qv_mkn_default_keystream "${qv_mkn_default_keystream}")
set(QV_MKN_KEYSTREAM "${qv_mkn_default_keystream}"
  CACHE STRING "Makernote keystream table: 256 values 0..255 separated by blanks")

set(QV_MKN_SEED_POSITIONS "3 7 11 14"
  CACHE STRING "Key byte positions (0..15) changed before each of the four seed passes")

# Checks the settings and turns them into C initialiser lists in ${out_var}_C.
function(qv_mkn_byte_list name text count max out_var)
  string(REGEX REPLACE "[ \t\r\n,;]+" ";" values "${text}")
  list(FILTER values EXCLUDE REGEX "^$")
  list(LENGTH values n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${name}: ${count} values expected, ${n} given")
  endif()
  set(c "")
  foreach(v IN LISTS values)
    if(NOT v MATCHES "^[0-9]+$" OR v GREATER max)
      message(FATAL_ERROR "${name}: '${v}' is not a value from 0 to ${max}")
    endif()
    string(APPEND c "${v}, ")
  endforeach()
  set(${out_var} "${values}" PARENT_SCOPE)
  set(${out_var}_C "${c}" PARENT_SCOPE)
endfunction()

function(qv_mkn_scramble_config out_file)
  string(LENGTH "${QV_MKN_KEY}" key_length)
  if(NOT key_length EQUAL 16 OR NOT QV_MKN_KEY MATCHES "^[ -~]+$")
    message(FATAL_ERROR "QV_MKN_KEY: 16 printable characters expected")
  endif()
  # Every character as a hex escape, so that quotes and backslashes in the key stay literal.
  string(HEX "${QV_MKN_KEY}" key_hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" QV_MKN_KEY_ESCAPED "${key_hex}")

  qv_mkn_byte_list(QV_MKN_PERMUTATION "${QV_MKN_PERMUTATION}" 256 255 perm)
  list(REMOVE_DUPLICATES perm)
  list(LENGTH perm distinct)
  if(NOT distinct EQUAL 256)
    message(FATAL_ERROR "QV_MKN_PERMUTATION: not a permutation of 0..255")
  endif()
  qv_mkn_byte_list(QV_MKN_KEYSTREAM "${QV_MKN_KEYSTREAM}" 256 255 stream)
  qv_mkn_byte_list(QV_MKN_SEED_POSITIONS "${QV_MKN_SEED_POSITIONS}" 4 15 positions)

  set(QV_MKN_PERMUTATION_C "${perm_C}")
  set(QV_MKN_KEYSTREAM_C "${stream_C}")
  set(QV_MKN_SEED_POSITIONS_C "${positions_C}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mkn_scramble_config.h.in ${out_file} @ONLY)
endfunction()
