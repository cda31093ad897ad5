; Highlighting for JSON (with comments, as configuration files often have them).

(string) @string
(escape_sequence) @string.escape
(pair key: (string) @property)
(number) @number
[(true) (false)] @boolean
(null) @constant.builtin
(comment) @comment

["{" "}" "[" "]"] @punctuation.bracket
["," ":"] @punctuation.delimiter
