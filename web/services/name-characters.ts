/**
 * The characters that no file or folder name may hold: the C0 controls, DEL,
 * the C1 controls (U+0080 to U+009F: U+009B starts a terminal's escape
 * sequence, U+0085 is a line break to many tools), and the bidirectional
 * embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
 * which make a name show other than it is. A regular expression character
 * range.
 */
export const nameControlRange = '\\u0000-\\u001f\\u007f-\\u009f\\u202a-\\u202e\\u2066-\\u2069';
