; Highlighting for C. Later patterns win over earlier ones on the same bytes, so general rules
; come first and special cases after them.

(identifier) @variable

((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]*$"))

(field_identifier) @variable.member
(statement_identifier) @label
(type_identifier) @type
(primitive_type) @type.builtin
(sized_type_specifier) @type.builtin

(type_definition declarator: (type_identifier) @type.definition)
(struct_specifier name: (type_identifier) @type.definition body: (_))
(union_specifier name: (type_identifier) @type.definition body: (_))
(enum_specifier name: (type_identifier) @type.definition body: (_))
(enumerator name: (identifier) @constant)

(parameter_declaration declarator: (identifier) @variable.parameter)
(parameter_declaration declarator: (pointer_declarator declarator: (identifier) @variable.parameter))

(call_expression function: (identifier) @function.call)
(call_expression function: (field_expression field: (field_identifier) @function.method))
(function_declarator declarator: (identifier) @function)
(function_declarator declarator: (parenthesized_declarator (pointer_declarator declarator: (identifier) @function)))
(preproc_function_def name: (identifier) @function.macro)
(preproc_def name: (identifier) @constant.macro)
(preproc_call directive: (preproc_directive) @keyword.directive)

((call_expression function: (identifier) @function.builtin)
  (#any-of? @function.builtin
    "malloc" "calloc" "realloc" "free" "printf" "fprintf" "sprintf" "snprintf" "memcpy"
    "memmove" "memset" "memcmp" "strlen" "strcmp" "strncmp" "strcpy" "strncpy" "assert"
    "exit" "abort"))

((identifier) @variable.builtin
  (#any-of? @variable.builtin "stdin" "stdout" "stderr" "errno"))

[
  "break" "case" "continue" "default" "do" "else" "for" "goto" "if" "switch" "while"
] @keyword.control

"return" @keyword.return

[
  "enum" "struct" "union" "typedef"
] @keyword

[
  "const" "volatile" "restrict" "static" "extern" "inline" "register" "auto" "_Atomic"
  "thread_local" "constexpr" "_Noreturn" "noreturn"
  (storage_class_specifier) (type_qualifier)
] @keyword.storage

[
  "sizeof" "offsetof" "_Alignof" "alignof" "_Generic" "asm" "__asm__"
] @keyword.operator

[
  "#include" "#define" "#if" "#ifdef" "#ifndef" "#else" "#elif" "#elifdef" "#elifndef" "#endif"
  "defined"
] @keyword.directive

(preproc_include path: (string_literal) @string.special)
(preproc_include path: (system_lib_string) @string.special)
(preproc_arg) @embedded

[(true) (false)] @boolean
[(null) "NULL" "nullptr"] @constant.builtin

(number_literal) @number
(char_literal) @character
(string_literal) @string
(concatenated_string) @string
(escape_sequence) @string.escape

(comment) @comment
((comment) @comment.doc
  (#match? @comment.doc "^(///[^/]|/\\*\\*[^*/])"))

[
  "=" "+=" "-=" "*=" "/=" "%=" "&=" "|=" "^=" "<<=" ">>="
  "+" "-" "*" "/" "%" "++" "--"
  "==" "!=" "<" ">" "<=" ">="
  "&&" "||" "!"
  "&" "|" "^" "~" "<<" ">>"
  "->" "?"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
[";" "," "." ":"] @punctuation.delimiter
