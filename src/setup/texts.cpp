#include "src/setup/texts.h"

namespace vontrel::setup {

std::string operation_failed_text(const std::string& wording) { return "Operazione non riuscita: " + wording; }

std::string lock_held_by_account_text(const std::string& owner) {
  return "Il blocco che tiene separate le installazioni e le rimozioni di Vontrel è stato preso da un altro "
         "account (" +
         owner + "). Chiedi all’amministratore del computer di liberarlo, poi riprova.";
}

std::string lock_unavailable_text(const std::string& wording) {
  return "Non si può aprire il blocco che tiene separate le installazioni e le rimozioni di Vontrel: " + wording;
}

std::string not_started_text(bool removing, const std::string& reason) {
  return (removing ? "La rimozione non si è avviata: " : "L’installazione non si è avviata: ") + reason;
}

std::string removal_not_launched_text(const std::string& wording) { return "La rimozione non è partita: " + wording; }

namespace {
std::string quoted_dir_rest(const std::string& dir) {
  return "“" + dir + "” indicata con --dir non è valida: un nome di cartella non può contenere virgolette.";
}
}  // namespace

std::string quoted_dir_text(const std::string& dir) { return "La cartella " + quoted_dir_rest(dir); }
std::string quoted_dir_reason(const std::string& dir) { return "la cartella " + quoted_dir_rest(dir); }

std::string no_context_text(const std::string& reason) {
  return "Il contesto dell’applicazione non si è potuto costruire: " + reason;
}

std::string product_not_started_text(const std::string& wording) { return "Vontrel non si è avviato: " + wording; }

std::string unknown_command_text(const std::string& command) { return "Comando sconosciuto: " + command + "."; }

std::string invalid_arguments_text(const std::string& command) { return "Argomenti non validi per " + command + "."; }

std::string missing_argument_text(const std::string& key, const std::string& kind, const std::string& command) {
  return "Argomento «" + key + "» mancante o non " + kind + " per " + command + ".";
}

std::string internal_error_text(const std::string& what) { return "Errore interno: " + what; }

std::string step_failed_text(const char* step, const std::string& cause) { return step + (": " + cause); }

std::string damaged_page_file_text(const std::string& key) { return "il file " + key + " della pagina è danneggiato"; }

std::string damaged_page_file_text(const std::string& key, const std::string& wording) {
  return damaged_page_file_text(key) + ": " + wording;
}

std::string window_internal_error_text(const std::string& what) { return "Errore interno della finestra: " + what; }

std::string from_variable_text(const std::string& variable) { return "dalla variabile " + variable; }

std::string from_policy_text(const std::string& setting) { return "dai criteri di WebView2 (" + setting + ")"; }

std::string policy_not_expandable_text(const std::string& name, const std::string& setting, const std::string& stored,
                                       const std::string& why) {
  return "il valore " + name + " dei criteri di WebView2 (" + setting + ", " + stored + ") non si può espandere: " + why;
}

std::string missing_variable_text(const std::string& variable) { return "la variabile " + variable + " non esiste"; }

std::string drive_relative_text(const std::string& drive, const std::string& rest) {
  return "non dice da quale cartella dell’unità " + drive + " partire: serve un percorso completo, come " + drive +
         "\\" + rest;
}

std::string data_folder_text(const std::string& source, const std::string& folder, const std::string& why) {
  return "la cartella dei dati di WebView2 indicata " + source + " (" + folder + ") " + why;
}

std::string fixed_folder_named(const std::string& source, const std::string& folder) {
  return "la cartella del componente WebView2 indicata " + source + " (" + folder + ")";
}

std::string fixed_folder_unresolved_text(const std::string& source, const std::string& written, const std::string& why) {
  return fixed_folder_named(source, written) + " " + why;
}

std::string browser_folder_text(const std::string& named) {
  return named + " è una cartella di Microsoft Edge, non un componente WebView2 a versione fissa";
}

std::string missing_library_text(const std::string& named, const std::string& library) {
  return named + " non contiene " + library;
}

std::string channels_excluded_text(const std::string& source, const std::string& channels) {
  return "i canali del componente WebView2 indicati " + source + " (" + channels +
         ") non ammettono nessun componente installato su questo computer, né il canale stabile, l’unico "
         "che si può scaricare";
}

std::string runtime_too_old_text(const std::string& version) {
  return "il componente WebView2 installato (" + version +
         ") è troppo vecchio o non riconoscibile: serve la versione 86.0.616.0 o successiva";
}

std::string runtime_not_loaded_text(const std::string& path, const std::string& wording) {
  return "il componente WebView2 non si è caricato da " + path + ": " + wording;
}

std::string runtime_unusable_text(const std::string& folder) {
  return "il componente WebView2 in " + folder + " non è utilizzabile: manca la funzione che avvia l’ambiente";
}

}  // namespace vontrel::setup
