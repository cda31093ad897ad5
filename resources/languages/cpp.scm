; Highlighting for C++. Later patterns win over earlier ones on the same bytes.

(identifier) @variable

((identifier) @constant
  (#match? @constant "^[A-Z][A-Z0-9_]*$"))

(field_identifier) @variable.member
(statement_identifier) @label
(namespace_identifier) @namespace
(type_identifier) @type
(primitive_type) @type.builtin
(sized_type_specifier) @type.builtin
(auto) @type.builtin
(this) @variable.builtin

(type_definition declarator: (type_identifier) @type.definition)
(class_specifier name: (type_identifier) @type.definition body: (_))
(struct_specifier name: (type_identifier) @type.definition body: (_))
(union_specifier name: (type_identifier) @type.definition body: (_))
(enum_specifier name: (type_identifier) @type.definition body: (_))
(alias_declaration name: (type_identifier) @type.definition)
(concept_definition name: (identifier) @type.definition)
(enumerator name: (identifier) @constant)
(template_type name: (type_identifier) @type)

(parameter_declaration declarator: (identifier) @variable.parameter)
(parameter_declaration declarator: (reference_declarator (identifier) @variable.parameter))
(parameter_declaration declarator: (pointer_declarator declarator: (identifier) @variable.parameter))
(optional_parameter_declaration declarator: (identifier) @variable.parameter)

(call_expression function: (identifier) @function.call)
(call_expression function: (qualified_identifier name: (identifier) @function.call))
(call_expression function: (field_expression field: (field_identifier) @function.method))
(call_expression function: (template_function name: (identifier) @function.call))
(function_declarator declarator: (identifier) @function)
(function_declarator declarator: (field_identifier) @function.method)
(function_declarator declarator: (qualified_identifier name: (identifier) @function))
(function_declarator declarator: (destructor_name) @function.method)
(function_declarator declarator: (operator_name) @function.method)
(template_function name: (identifier) @function)
(preproc_function_def name: (identifier) @function.macro)
(preproc_def name: (identifier) @constant.macro)
(preproc_call directive: (preproc_directive) @keyword.directive)

(attribute name: (identifier) @attribute)

[
  "break" "case" "continue" "default" "do" "else" "for" "goto" "if" "switch" "while"
  "try" "catch" "throw" "co_await" "co_yield"
] @keyword.control

["return" "co_return"] @keyword.return

[
  "class" "struct" "union" "enum" "typedef" "namespace" "template" "typename" "using"
  "concept" "requires" "operator" "friend" "public" "private" "protected" "virtual"
  "override" "final" "explicit" "decltype"
] @keyword

[
  "const" "constexpr" "consteval" "constinit" "volatile" "restrict" "static" "extern" "inline"
  "register" "mutable" "thread_local" "noexcept"
  (storage_class_specifier) (type_qualifier)
] @keyword.storage

[
  "new" "delete" "sizeof" "alignof" "static_assert"
  "and" "or" "not" "xor" "bitand" "bitor" "compl" "and_eq" "or_eq" "xor_eq" "not_eq"
] @keyword.operator

[
  "#include" "#define" "#if" "#ifdef" "#ifndef" "#else" "#elif" "#endif" "defined"
] @keyword.directive

(preproc_include path: (string_literal) @string.special)
(preproc_include path: (system_lib_string) @string.special)
(preproc_arg) @embedded

[(true) (false)] @boolean
[(null) "nullptr"] @constant.builtin

(number_literal) @number
(char_literal) @character
(string_literal) @string
(raw_string_literal) @string
(concatenated_string) @string
(escape_sequence) @string.escape
(user_defined_literal (literal_suffix) @type)

(comment) @comment
((comment) @comment.doc
  (#match? @comment.doc "^(///[^/]|/\\*\\*[^*/]|//!)"))

[
  "=" "+=" "-=" "*=" "/=" "%=" "&=" "|=" "^=" "<<=" ">>="
  "+" "-" "*" "/" "%" "++" "--"
  "==" "!=" "<" ">" "<=" ">=" "<=>"
  "&&" "||" "!"
  "&" "|" "^" "~" "<<" ">>"
  "->" "?" "::"
] @operator

["(" ")" "[" "]" "{" "}"] @punctuation.bracket
[";" "," "." ":"] @punctuation.delimiter
