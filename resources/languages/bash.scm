; Highlighting for shell scripts. Later patterns win over earlier ones on the same bytes.

(word) @variable.parameter
(command_name) @function.call
(command_name (word) @function.call)
((command_name (word) @function.builtin)
  (#any-of? @function.builtin
    "alias" "bg" "bind" "builtin" "caller" "cd" "command" "compgen" "complete" "dirs" "disown"
    "echo" "enable" "eval" "exec" "exit" "fc" "fg" "getopts" "hash" "help" "history" "jobs"
    "kill" "let" "logout" "mapfile" "popd" "printf" "pushd" "pwd" "read" "readarray" "return"
    "set" "shift" "shopt" "source" "suspend" "test" "times" "trap" "type" "ulimit" "umask"
    "unalias" "wait" "true" "false"))
(function_definition name: (word) @function)

(variable_name) @variable
(special_variable_name) @variable.builtin
(simple_expansion) @variable
(expansion) @variable
(variable_assignment name: (variable_name) @variable)

[
  "if" "then" "else" "elif" "fi" "case" "in" "esac" "for" "while" "until" "do" "done"
  "select"
] @keyword.control

"function" @keyword.function

["declare" "typeset" "export" "readonly" "local" "unset" "unsetenv"] @keyword.storage

(string) @string
(raw_string) @string
(ansi_c_string) @string
(translated_string) @string
(heredoc_body) @string
(heredoc_start) @label
(heredoc_end) @label
(regex) @string.regex
(command_substitution) @embedded

(number) @number
(file_descriptor) @number
(test_operator) @operator

(comment) @comment

[
  "=" "==" "!=" "=~" "+=" "<" ">" ">>" "<<" "<<<" "&>" "&>>" ">&" "<&" "|" "|&" "&&" "||"
  "&" "!"
] @operator

["(" ")" "((" "))" "[" "]" "[[" "]]" "{" "}"] @punctuation.bracket
[";" ";;" ";&" ";;&"] @punctuation.delimiter

; Tokens inside these constructs keep the construct's colour over the general rules above.
(simple_expansion "$" @punctuation.special)
(expansion "${" @punctuation.special "}" @punctuation.special)
(command_substitution "$(" @punctuation.special ")" @punctuation.special)
