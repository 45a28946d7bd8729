// Every Italian sentence the program hands a user, in one place: what a
// message box, a silent run's standard-error line, the page's failure text or
// the window's start-up failure says. Fixed sentences are constants; those
// that carry a value (a folder, a policy, an error's wording) are functions.
//
// Log lines (os::log) are not here: they are records for an administrator of
// the step written beside them, and read best next to that step. The
// platform layer cannot include the engine, so the fragments it words itself
// (a named system error, the run lock's owner) stay there.
#pragma once

#include <string>

namespace vontrel::setup {

// ---- a failed operation (the engine's outcome) ----

// Another install or removal of the product holds the files.
inline constexpr const char* kAnotherRunText =
    "È in corso un’altra installazione o rimozione di Vontrel. Attendi che finisca e riprova.";
// A file the product has open (a sharing or lock violation).
inline constexpr const char* kProductOpenText = "Vontrel è aperto. Salva il lavoro, chiudilo e riprova.";
inline constexpr const char* kDiskFullText = "Lo spazio sul disco non basta.";
inline constexpr const char* kFolderNotWritableText =
    "Windows non permette di scrivere in questa cartella. Scegline un’altra.";
// Any other failure, with the error's own wording.
std::string operation_failed_text(const std::string& wording);

// The embedded product's stream: damaged (the decoder's wording, kept as the
// decoder words it), ended early, or a decoder that could not be made.
inline constexpr const char* kDamagedPayloadText = "Invalid Data";
inline constexpr const char* kIncompletePayloadText = "il file scaricato è incompleto";
inline constexpr const char* kDecoderOutOfMemoryText = "Out of memory";

// ---- the run lock ----

// The lock is held by another account, named in `owner` by the platform layer.
std::string lock_held_by_account_text(const std::string& owner);
// The lock cannot be opened at all, with the system error's wording.
std::string lock_unavailable_text(const std::string& wording);

// ---- start-up (the entry) ----

// A run as one of the machine's own accounts.
inline constexpr const char* kServiceAccountText =
    "Vontrel si installa per un utente: avvia il programma di installazione con l’account di chi lo userà, non "
    "come account di sistema.";
// A windowed run that could not start, for the box and the log.
std::string not_started_text(bool removing, const std::string& reason);
// The uninstaller's copy could not be made or started.
std::string removal_not_launched_text(const std::string& wording);
// A --dir holding a quote: the silent line starts the sentence, the box's
// reason follows "… non si è avviata: ".
std::string quoted_dir_text(const std::string& dir);
std::string quoted_dir_reason(const std::string& dir);
// The page table could not be checked.
std::string no_context_text(const std::string& reason);
inline constexpr const char* kContextThreadNotStartedText = "il thread che lo costruisce non è partito";
// Written to standard error by the terminate handler, which can do no more.
inline constexpr char kUncaughtExceptionText[] =
    "Vontrel setup: terminate called after an exception that nothing caught\n";

// ---- the page's commands and messages ----

inline constexpr const char* kInstallTitle = "Installa Vontrel";
inline constexpr const char* kRemoveTitle = "Rimuovi Vontrel";
inline constexpr const char* kFolderDialogTitle = "Dove installare Vontrel";
// The folder dialog's buttons where the window draws them itself (GTK); the
// underscore marks the access key.
inline constexpr const char* kCancelButton = "_Annulla";
inline constexpr const char* kSelectButton = "_Seleziona";
inline constexpr const char* kBusyText = "Operazione già in corso.";
inline constexpr const char* kFolderDialogClosedText = "La finestra si è chiusa prima della scelta della cartella.";
inline constexpr const char* kInvalidFolderText = "Cartella non valida.";
std::string product_not_started_text(const std::string& wording);
inline constexpr const char* kRequestTooLargeText = "Richiesta troppo grande.";
inline constexpr const char* kRequestTooDeepText = "Richiesta troppo annidata.";
inline constexpr const char* kInvalidRequestText = "Richiesta non valida.";
std::string unknown_command_text(const std::string& command);
std::string invalid_arguments_text(const std::string& command);
// `kind` is one of the type words below.
std::string missing_argument_text(const std::string& key, const std::string& kind, const std::string& command);
inline constexpr const char* kBooleanWord = "booleano";
inline constexpr const char* kTextWord = "testo";
inline constexpr const char* kValueWord = "valore";
std::string internal_error_text(const std::string& what);
inline constexpr const char* kInternalErrorText = "Errore interno.";

// ---- the window's start-up failures (after "… non si è avviata: ") ----

// A step of opening the window that failed, and why.
std::string step_failed_text(const char* step, const std::string& cause);
inline constexpr const char* kNoTempFolderStep = "la cartella temporanea non è disponibile";
inline constexpr const char* kWindowExistsText = "la finestra esiste già";
inline constexpr const char* kNoWindowText = "la finestra non esiste";
inline constexpr const char* kNoDisplayText =
    "nessuno schermo disponibile per la finestra (DISPLAY non impostato o non raggiungibile)";
inline constexpr const char* kMessageChannelStep = "il canale dei messaggi della pagina non è disponibile";
inline constexpr const char* kNoPageText = "la pagina di installazione manca dal programma";
std::string damaged_page_file_text(const std::string& key);
std::string damaged_page_file_text(const std::string& key, const std::string& wording);
// Written to standard error when a window's handler throws.
std::string window_internal_error_text(const std::string& what);
inline constexpr const char* kUnknownExceptionText = "eccezione sconosciuta";
inline constexpr const char* kWindowClassStep = "la classe della finestra non si è registrata";
inline constexpr const char* kMessageClassStep = "la classe dei messaggi non si è registrata";
inline constexpr const char* kMessageQueueStep = "la coda dei messaggi non si è creata";
inline constexpr const char* kWindowStep = "la finestra non si è creata";
inline constexpr const char* kWindowMoveStep = "la finestra non si è spostata";
inline constexpr const char* kComStep = "COM non si è inizializzato";
inline constexpr const char* kEnvironmentStep = "l’ambiente WebView2 non si è avviato";
inline constexpr const char* kStartInterruptedText = "l’avvio è stato interrotto";
inline constexpr const char* kWebViewCreateStep = "la vista web non si è creata";
inline constexpr const char* kWebViewMissingStep = "la vista web non è disponibile";
inline constexpr const char* kNavigationFilterStep = "il filtro della navigazione non si è installato";
inline constexpr const char* kLoadEndStep = "la fine del caricamento non si può seguire";
inline constexpr const char* kNewWindowFilterStep = "il filtro delle nuove finestre non si è installato";
inline constexpr const char* kPageOriginStep = "l’origine della pagina non si è registrata";

// ---- the WebView2 runtime ----

inline constexpr const char* kRuntimeInstallPromptText =
    "A Vontrel serve Microsoft Edge WebView2, che su questo computer manca.\n\nVuoi scaricarlo da Microsoft e installarlo?";
inline constexpr const char* kRuntimeInstallFailedText =
    "WebView2 non è stato installato. Controlla la connessione e riprova.";
// Where an override came from, read after "indicata".
std::string from_variable_text(const std::string& variable);
std::string from_policy_text(const std::string& setting);
// A policy value whose variables cannot be expanded, and why.
std::string policy_not_expandable_text(const std::string& name, const std::string& setting, const std::string& stored,
                                       const std::string& why);
std::string missing_variable_text(const std::string& variable);
// A folder relative to a drive's current folder; `drive` is "D:", `rest` what follows it.
std::string drive_relative_text(const std::string& drive, const std::string& rest);
std::string data_folder_text(const std::string& source, const std::string& folder, const std::string& why);
// "la cartella del componente … (folder)", which the sentences below follow.
std::string fixed_folder_named(const std::string& source, const std::string& folder);
std::string fixed_folder_unresolved_text(const std::string& source, const std::string& written, const std::string& why);
std::string browser_folder_text(const std::string& named);
std::string missing_library_text(const std::string& named, const std::string& library);
std::string channels_excluded_text(const std::string& source, const std::string& channels);
inline constexpr const char* kRuntimeNotInstalledText = "il componente WebView2 non risulta installato";
std::string runtime_too_old_text(const std::string& version);
std::string runtime_not_loaded_text(const std::string& path, const std::string& wording);
std::string runtime_unusable_text(const std::string& folder);

}  // namespace vontrel::setup
