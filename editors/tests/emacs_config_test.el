;;; emacs_config_test.el --- checks the dape configuration  -*- lexical-binding: t -*-

;; emacs --batch -Q -l emacs_config_test.el probex-dape.el
;; Reads the file with Emacs's own reader (every form complete), loads it
;; with the little of dape it uses played by stubs, and checks the entries it
;; adds to `dape-configs'.  Exits 1 on a failure.

(require 'cl-lib)

(defvar probex-test-failures 0)
(defun probex-test-check (ok what)
  (unless ok
    (setq probex-test-failures (1+ probex-test-failures))
    (message "FAILED: %s" what)))

(defconst probex-test-file (expand-file-name (car command-line-args-left)))
(setq command-line-args-left nil)

;; Syntax: every form reads to its end; a form cut short signals end-of-file.
(with-temp-buffer
  (insert-file-contents probex-test-file)
  (emacs-lisp-mode)
  (goto-char (point-min))
  (let ((forms 0))
    (condition-case err
        (while (progn (forward-comment (buffer-size)) (not (eobp)))
          (read (current-buffer))
          (setq forms (1+ forms)))
      (error (probex-test-check nil (format "form %d is cut short or malformed: %S" (1+ forms) err))))
    (probex-test-check (> forms 0) "the file holds forms")))
(when (> probex-test-failures 0)
  (kill-emacs 1))

;; dape as far as the configuration uses it.
(defvar dape-configs '((user-config modes (c-mode) command "gdb" :type "gdb")))
(defun dape-cwd () "/work/project/")
(defun dape-command-cwd () "/work/project/")

(load probex-test-file nil t)
(provide 'dape)
;; Loading it again replaces its entries rather than adding them twice.
(load probex-test-file nil t)

(probex-test-check (assq 'user-config dape-configs) "the user's own configuration is kept")
(dolist (case '((probex "launch" nil) (probex-virtual "launch" "/tmp/probex/sim-vid_1d7f&pid_0002")
                (probex-attach "attach" nil)))
  (cl-destructuring-bind (name request virtual) case
    (let ((config (alist-get name dape-configs)))
      (probex-test-check config (format "%s is in dape-configs" name))
      (probex-test-check (= 1 (cl-count name dape-configs :key #'car))
                         (format "%s is there once" name))
      (probex-test-check (cl-evenp (length config)) (format "%s is a property list" name))
      (probex-test-check (equal (plist-get config 'command) "probexdap")
                         (format "%s starts probexdap" name))
      (probex-test-check (equal (plist-get config 'command-args) '("--stdio"))
                         (format "%s speaks on standard streams" name))
      (probex-test-check (memq 'c-mode (plist-get config 'modes)) (format "%s is for C" name))
      (probex-test-check (equal (plist-get config :type) "probex") (format "%s: type probex" name))
      (probex-test-check (equal (plist-get config :request) request)
                         (format "%s: request %s" name request))
      (probex-test-check (stringp (plist-get config :mcu)) (format "%s names the MCU" name))
      (let ((program (plist-get config :program))
            (dirs (plist-get config :sourceDirs)))
        (probex-test-check (and (functionp program)
                                (equal (funcall program) "/work/project/build/app.ihx"))
                           (format "%s: program below the project" name))
        (probex-test-check (and (functionp dirs) (equal (funcall dirs) ["/work/project/"]))
                           (format "%s: sourceDirs is an array of the project" name)))
      (probex-test-check (equal (plist-get (plist-get config 'command-env) :PROBEX_VIRTUAL) virtual)
                         (format "%s: PROBEX_VIRTUAL %s" name virtual))
      (when (equal request "attach")
        (probex-test-check (not (or (plist-member config :download) (plist-member config :stopOnEntry)))
                           (format "%s neither downloads nor stops on entry" name))))))

(if (> probex-test-failures 0)
    (kill-emacs 1)
  (message "ok: %d dape configurations" (length dape-configs))
  (kill-emacs 0))
